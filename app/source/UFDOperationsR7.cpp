/*
 * Feeds the classic base class a fixed table: class name, mask of supported operations, three
 * flags and the log texts for its failure paths. The class adds only trace scopes to construction
 * and destruction.
 */
#include "UFDOperationsR7.h"

#include "LogScope.h"

namespace {

// Entries are positional and neighbours share types, so a swapped pair would still compile; keep
// the order of the Traits members.
const CUFDOperationsClassic::Traits kR7Traits = {
    L"CUFDOperationsR7",
    E_SUPPORTED_OPERATIONS_LOGIN | E_SUPPORTED_OPERATIONS_CHANGE_PASSWORD | E_SUPPORTED_OPERATIONS_FORMAT,
    true,
    false,
    false,
    L"Flush fail , return E_UFDOPERATIONS_ERRORS_GENERAL_ERROR",
    L"pProxy == NULL , return E_UFDOPERATIONS_ERRORS_GENERAL_ERROR",
    L"pProxy == NULL , return 0",
    L"pProxy == NULL , return INFINIT_MAX_NOA",
    L"pProxy == NULL , return",
    L"pProxy == NULL, return 0",
};

}  // namespace

CUFDOperationsR7::CUFDOperationsR7() : CUFDOperationsClassic(kR7Traits) {
    CLogScope log(L"CUFDOperationsR7::CUFDOperationsR7");
}

CUFDOperationsR7::~CUFDOperationsR7() {
    CLogScope log(L"CUFDOperationsR7::~CUFDOperationsR7");
}
