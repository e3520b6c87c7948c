// The id that names a request at every server, however often it is sent.
#ifndef QORVELM_REQUESTID_H
#define QORVELM_REQUESTID_H

namespace qorvelm {

// 128 random bits from the kernel; false when it cannot give them (a
// request without an id would be served, but could not safely be sent
// again). Any thread; no two calls, in this process or in a child it
// forks, give the same bits.
bool NewRequestId(unsigned char (&id)[16]);

}  // namespace qorvelm

#endif
