// The library's lines on standard error. Never given a credential.
#ifndef QORVELM_LOG_H
#define QORVELM_LOG_H

#include <string>

namespace qorvelm {

void Log(const std::string& line);
// Logs a line only the first time this process sees it.
void LogOnce(const std::string& line);

}  // namespace qorvelm

#endif
