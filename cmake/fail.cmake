# Fails a test with MESSAGE: the stand-in for a test whose tool is missing.
message(FATAL_ERROR "${MESSAGE}")
