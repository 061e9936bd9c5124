#pragma once
// The classic facade for generation-2 drives: login, password change and
// format; no trust offered.

#include "UFDOperationsClassic.h"

class CUFDOperationsR7 : public CUFDOperationsClassic {
public:
    CUFDOperationsR7();
    ~CUFDOperationsR7() override;
};
