// Empty benchmark set; benchmark_main supplies main().
