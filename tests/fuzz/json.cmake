kiv_fuzzer(fuzz_json kiv_json)
