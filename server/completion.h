// velmsrv's bash completion, made from the command table when velmsrv is
// built, so that it offers every command and option the table has.
#ifndef SERVER_COMPLETION_H
#define SERVER_COMPLETION_H

#include <string>

namespace velmsrv {

// A bash script that defines and registers the completion of velmsrv:
// its command words (after help too), each command's options, and the
// values of an option that takes one of a few words or a file.
std::string BashCompletion();

}  // namespace velmsrv

#endif
