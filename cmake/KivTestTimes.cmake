# How long each CTest test runs, in seconds; each test's time limit is
# KIV_TEST_HANG_FACTOR times it (see kiv_test_time_limit), a guard against a
# hang that load alone never reaches. A test not listed counts as
# KIV_TEST_UNMEASURED_SECONDS. `ctest` writes every test's time to
# build/test/Testing/Temporary/CTestCostData.txt.
#
# These times come from a whole `ctest --parallel 4` of the sanitized build
# on the developers' machine while eight other builds ran on it (load 15-25,
# the per-core probe 31-43 s against 20 s quiet): about two to three times a
# quiet two-core run. So the factor is 4, about ten times the quiet time: a
# machine loaded past 100 on 15 cores ran shards about seven times slower.
# KivDesktopTests_shard0 reached the old 600 s limit in that run and is
# counted at it.
#
# A test that took longer in a `ctest --parallel 2` on two cores
# (`taskset -c 2,3`) beside a load of 30-40 counts at that two-core time, so
# CI's two cores stay a quarter of the limit or less: the brain shards, the
# service, library, brain-side and memory suites. DidOdura counts at its
# time in a `ctest --parallel 4` on 13 cores beside six busy loops
# (`busy-test -l 6`), its slowest.
#
# The two module-build tests count at 300 s, a 1200 s limit. Their cases
# wait for each real module build past the builder's own 300 s time-out
# (twice that where installs queue two at a time), so a build that a loaded
# machine makes slow ends with the program's answer, inside the limit:
# beside six busy loops and short memory they took 645 s and over 712 s.
set(KIV_TEST_HANG_FACTOR 4)
set(KIV_TEST_UNMEASURED_SECONDS 150)
set(KIV_TEST_SECONDS_KivAgentsTests 10)
set(KIV_TEST_SECONDS_KivAppKitQtTests 26)
set(KIV_TEST_SECONDS_KivAppKitQuickTests 7)
set(KIV_TEST_SECONDS_KivAppKitTests 2)
set(KIV_TEST_SECONDS_KivAppleAppsTests 1)
set(KIV_TEST_SECONDS_KivBrainSideTests 261)
set(KIV_TEST_SECONDS_KivBrainTests_shard0 629)
set(KIV_TEST_SECONDS_KivBrainTests_shard1 658)
set(KIV_TEST_SECONDS_KivCanvasQtQuickTests 8)
set(KIV_TEST_SECONDS_KivCanvasQtTests 13)
set(KIV_TEST_SECONDS_KivCanvasWebQuickTests 10)
set(KIV_TEST_SECONDS_KivChatTests 8)
set(KIV_TEST_SECONDS_KivChatViewsQuickTests 15)
set(KIV_TEST_SECONDS_KivChatViewsTests 7)
set(KIV_TEST_SECONDS_KivDesktopQuickTests 38)
set(KIV_TEST_SECONDS_KivDesktopTests_goldens 42)
set(KIV_TEST_SECONDS_KivDesktopTests_modules_a 300)
set(KIV_TEST_SECONDS_KivDesktopTests_modules_b 300)
set(KIV_TEST_SECONDS_KivDesktopTests_ondemand 50)
set(KIV_TEST_SECONDS_KivDesktopTests_shard0 600)
set(KIV_TEST_SECONDS_KivDesktopTests_shard1 457)
set(KIV_TEST_SECONDS_KivDesktopTests_shard2 377)
set(KIV_TEST_SECONDS_KivDesktopTests_studio 31)
set(KIV_TEST_SECONDS_KivDesktopTests_webpages 352)
set(KIV_TEST_SECONDS_KivDidOduraTests 188)
set(KIV_TEST_SECONDS_KivDockQuickTests 17)
set(KIV_TEST_SECONDS_KivLibraryTests 491)
set(KIV_TEST_SECONDS_KivMCPClientSDK 22)
set(KIV_TEST_SECONDS_KivMCPClientTests 8)
set(KIV_TEST_SECONDS_KivMemoryTests 126)
set(KIV_TEST_SECONDS_KivModHostTests 31)
set(KIV_TEST_SECONDS_KivModXPCUITests 1)
set(KIV_TEST_SECONDS_KivOrbTests 2)
set(KIV_TEST_SECONDS_KivServiceTests 584)
set(KIV_TEST_SECONDS_KivSettingsTests 28)
set(KIV_TEST_SECONDS_KivThemeQuickTests 6)
set(KIV_TEST_SECONDS_KivThemeTests 1)
set(KIV_TEST_SECONDS_KivVoiceQtTests 9)
set(KIV_TEST_SECONDS_KivWorkbenchQuickTests 10)
set(KIV_TEST_SECONDS_KivWorkbenchTests 3)
