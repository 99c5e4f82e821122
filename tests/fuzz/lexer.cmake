kiv_fuzzer(fuzz_lexer kiv_lexer)
