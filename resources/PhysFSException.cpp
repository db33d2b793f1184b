/*
 * Takes the native library's pending error text, so construct it before making another native
 * call.
 */
#include "resources/PhysFSException.h"

#include "resources/PhysFS.h"

namespace kest {

PhysFSException::PhysFSException() : engine::IOException(PhysFS::GetLastError()) {}

} // namespace kest
