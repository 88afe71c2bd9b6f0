# Machine identity: digests, probe decisions from recorded answers, the
# registry caches (machine-wide keys, so the program runs alone) and the
# identifiers as two processes see them.
vorud_add_test(machineid_tests SERIAL SOURCES
  machineid/cache_test.cpp
  machineid/digests_test.cpp
  machineid/fake_device_answers.cpp
  machineid/identifiers_test.cpp
  machineid/probes_test.cpp
  LIBS vorud_machineid)
