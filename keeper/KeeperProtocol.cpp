// The messages of the program and the keeper, made and read.
#include "keeper/KeeperProtocol.h"
