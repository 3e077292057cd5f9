// The Russian text of a libcurl failure: clerks and administrators read these texts, so curl's
// own English is kept only behind a code this layer does not expect.
#pragma once

#include <QString>

namespace CurlFailureText {

// The text of a libcurl code; curl's detail (technical, e.g. OpenSSL's reason) follows after
// ": " when it says more than the text.
QString Of(int code, const char *detail = nullptr);

} // namespace CurlFailureText
