#include "ui/AboutDialog.h"
