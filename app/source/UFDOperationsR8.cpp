/*
 * Gives the classic base class its table for this drive type, with the trust bit in the operations
 * mask. The three flags are the opposite of those in the R7 table, and behaviour beyond the table
 * stays in the base.
 */
#include "UFDOperationsR8.h"

#include "LogScope.h"

namespace {

// The log texts must stay in the order of the Traits members, since the type cannot tell one from
// another.
const CUFDOperationsClassic::Traits kR8Traits = {
    L"CUFDOperationsR8",
    E_SUPPORTED_OPERATIONS_LOGIN | E_SUPPORTED_OPERATIONS_TRUST | E_SUPPORTED_OPERATIONS_CHANGE_PASSWORD |
        E_SUPPORTED_OPERATIONS_FORMAT,
    false,
    true,
    true,
    L"Flush fail, return E_UFDOPERATIONS_ERRORS_GENERAL_ERROR",
    L"pProxy == NULL, return E_UFDOPERATIONS_ERRORS_GENERAL_ERROR",
    L"pProxy == NULL, return false",
    L"pProxy == NULL, return INFINIT_MAX_NOA",
    L"pProxy == NULL, return",
    L"pProxy == NULL, return false",
};

}  // namespace

CUFDOperationsR8::CUFDOperationsR8() : CUFDOperationsClassic(kR8Traits) {
    CLogScope log(L"CUFDOperationsR8::CUFDOperationsR8");
}

CUFDOperationsR8::~CUFDOperationsR8() {
    CLogScope log(L"CUFDOperationsR8::~CUFDOperationsR8");
}
