#include "core/ExecutionRunner.h"
