# (filled in by the dos work)
