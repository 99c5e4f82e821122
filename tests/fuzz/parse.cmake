kiv_fuzzer(fuzz_parse kiv_parser)
