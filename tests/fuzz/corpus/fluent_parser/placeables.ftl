hello = Hello, { $name }!
-brand = Orvo
title = { -brand } chat
q = { "\u0041" } { 42 }
