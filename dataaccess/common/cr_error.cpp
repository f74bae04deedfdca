/*
 * Copies and rethrows an EDAError by its static type, so the code, component and message travel
 * with the copy.
 */
#include "dataaccess/common/cr_error.h"

namespace dataaccess {

EDAError::EDAError(int32_t error_code, String message)
    : EDatabaseError(std::move(message)), error_code_(error_code) {}

std::unique_ptr<platform::Exception> EDAError::Clone() const { return std::make_unique<EDAError>(*this); }

void EDAError::Rethrow() const { throw EDAError(*this); }

}  // namespace dataaccess
