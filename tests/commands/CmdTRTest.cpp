#include "commands/CmdTR.h"

#include <gtest/gtest.h>
