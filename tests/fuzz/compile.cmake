kiv_fuzzer(fuzz_compile kiv_compiler kiv_ir kiv_json)
