// A visitor from lambdas, one per alternative of a variant.
#pragma once

namespace chat {

template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace chat
