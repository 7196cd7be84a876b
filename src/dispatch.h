// The request entry: one CGI request in, one complete response out.
#pragma once

// Reads the request from the CGI environment and standard input, carries
// out at most one action on the configuration and writes the whole page
// through echo(). Expects the process-wide state as at process start (the
// four globals; the toolkit's request variables, output buffer and builder
// state); a caller that runs it again in one process resets those first.
int handle_request();
