// The names of a user and a group by their numbers, for messages about who may reach a file.
#pragma once

#include <string>
#include <sys/types.h>

namespace tallowick {

// The account's name, or its number where the system knows none.
std::string UserName(uid_t uid);
std::string GroupName(gid_t gid);

} // namespace tallowick
