// Text encodings named by the SQL and CSV classes.
#pragma once

namespace Public {
namespace Plinth {

enum CharsetEncoding {
	CharsetEncoding_Unknown = 0,
	CharsetEncoding_UTF8 = 1,
};

}  // namespace Plinth
}  // namespace Public
