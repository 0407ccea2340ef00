#include "ui/DustraApp.h"
