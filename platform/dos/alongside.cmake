# The DOS build is made and tested from its own preset (dos) alone, and not
# from the default build (included by tests/CMakeLists.txt); a
# distribution's package build names it among what it leaves out.
if(KRESTIX_DISTRIBUTION_BUILD)
  krestix_left_out(dos "the DOS build in DOSBox, which a distribution's package build goes without")
endif()
