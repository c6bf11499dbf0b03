a =
    first
      second
    .attr = value { a }
broken = { $x ->
 [one] x
}
#bad
