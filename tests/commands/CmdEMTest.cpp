#include "commands/CmdEM.h"

#include <gtest/gtest.h>
