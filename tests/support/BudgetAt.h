#pragma once
// The decode budget (Vcl/Imaging/DecodeBudget.h) at Bytes while the object
// lives; no budget again afterwards.
//
//   BudgetAt budget(int64_t(24) << 20);

#include "Vcl/Imaging/DecodeBudget.h"

#include <cstdint>

struct BudgetAt {
    explicit BudgetAt(int64_t Bytes) { SetDecodeBudgetBytes(Bytes); }
    ~BudgetAt() { SetDecodeBudgetBytes(0); }
    BudgetAt(const BudgetAt&) = delete;
    BudgetAt& operator=(const BudgetAt&) = delete;
};
