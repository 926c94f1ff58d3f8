// The machine-wide wait after a failed login.
#include "keeper/LoginWait.h"
