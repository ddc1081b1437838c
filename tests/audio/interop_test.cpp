#include "audio_test_support.h"
