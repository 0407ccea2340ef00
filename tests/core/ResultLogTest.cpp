#include "core/ResultLog.h"

#include <gtest/gtest.h>
