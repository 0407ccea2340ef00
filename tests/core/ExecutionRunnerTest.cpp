#include "core/ExecutionRunner.h"

#include <gtest/gtest.h>
