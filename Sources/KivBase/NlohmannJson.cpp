/*
 * The empty macro argument drops `extern`, so the header's declarations become definitions here.
 */
#include "KivBase/NlohmannJson.h"

KIV_NLOHMANN_JSON_INSTANCES()
