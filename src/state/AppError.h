#pragma once

#include "platform/Error.h"

#include <exception>
#include <memory>

namespace hourlet::state {

// The error the application state shows; empty when there is none.
using AppError = std::shared_ptr<const Error>;

// A failure caught from another component, kept with its description and the original exception,
// so that its type can still be told (by rethrowing original()).
class CapturedError : public Error {
public:
    CapturedError(QString description, std::exception_ptr original)
        : Error(std::move(description)), m_original(std::move(original)) {}
    std::exception_ptr original() const { return m_original; }

private:
    std::exception_ptr m_original;
};

// The exception being handled as an error to show. Call only inside a catch block.
AppError captureCurrentError();

} // namespace hourlet::state
