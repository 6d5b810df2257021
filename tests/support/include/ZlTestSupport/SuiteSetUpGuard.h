// GoogleTest marks every case of a suite whose shared set-up failed as skipped, and CTest
// counts a skipped case as passed: a broken fixture would go unnoticed. The guard ends the
// program with a failure before such a case is reported as skipped.
#pragma once

namespace ZlTest {

// Installs the guard once; call after InitGoogleTest. Test programs that use the shared
// entry (ZlTestMain) have it already.
void installSuiteSetUpGuard();

} // namespace ZlTest
