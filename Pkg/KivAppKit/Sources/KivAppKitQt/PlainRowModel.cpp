#include "KivAppKitQt/PlainRowModel.h"

#include "moc_PlainRowModel.cpp"
