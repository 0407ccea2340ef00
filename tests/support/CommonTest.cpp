#include "support/Common.h"

#include <gtest/gtest.h>
