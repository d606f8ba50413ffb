/*
 * Expands to the entry point that creates and runs the application object.
 */
#include "app/CustomDownloaderApplication.h"

START_JUCE_APPLICATION (CustomDownloaderApplication)
