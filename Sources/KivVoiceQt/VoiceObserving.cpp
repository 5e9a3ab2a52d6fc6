#include "KivVoiceQt/VoiceObserving.h"

#include "moc_VoiceObserving.cpp"
