#pragma once

#include "data/fb/Database.h"

#include <type_traits>
#include <utility>

// `work(tr)` inside a transaction of its own, committed at the end, and its
// result; any error rolls everything back before it goes on.
template <class F> auto inTransaction(Database& db, F&& work) -> std::invoke_result_t<F&, Transaction&>
{
    Transaction tr(&db);
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<F&, Transaction&>>) {
            work(tr);
            tr.Commit();
        } else {
            auto result = work(tr);
            tr.Commit();
            return result;
        }
    } catch (...) {
        try {
            tr.Rollback();
        } catch (...) {
            // The attachment is gone; the server rolls back on its own.
        }
        throw;
    }
}
