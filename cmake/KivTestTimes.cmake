# How long each CTest test runs, in seconds, measured on two quiet cores of
# the developers' machine; each test's time limit is a multiple of it (see
# kiv_test_time_limit). A new test is counted as KIV_TEST_UNMEASURED_SECONDS
# until it is measured: `ctest` writes every test's time to
# build/test/Testing/Temporary/CTestCostData.txt.
set(KIV_TEST_UNMEASURED_SECONDS 60)
