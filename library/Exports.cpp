// The shared library's own translation unit; the exported routines come from vimo_impl.
#include "library/VimoModule.h"
