#pragma once
// The classic facade for generation-3 drives: login, trust, password change
// and format.

#include "UFDOperationsClassic.h"

class CUFDOperationsR8 : public CUFDOperationsClassic {
public:
    CUFDOperationsR8();
    ~CUFDOperationsR8() override;
};
