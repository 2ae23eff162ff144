# galvorue_test_shards(<target> <label> <count> [ENVIRONMENT <VAR=value>...] [RUN_SERIAL])
#
# Runs a GoogleTest binary as <count> ctest entries, each one process with its share of
# the cases (GoogleTest's sharding). A process per case would pay the sanitizers' start-up
# and every suite-wide fixture once per case. A failing shard's output ends with the list
# of its failed cases; one case alone: <binary> --gtest_filter=Suite.Case.
function(galvorue_test_shards target label count)
  cmake_parse_arguments(PARSE_ARGV 3 arg "RUN_SERIAL" "" "ENVIRONMENT")
  math(EXPR last "${count} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(name ${target}.shard_${number}_of_${count})
    add_test(NAME ${name} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES
      LABELS ${label}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${count};GTEST_SHARD_INDEX=${index};${arg_ENVIRONMENT}"
      # A shard that runs no case would pass without proving anything.
      FAIL_REGULAR_EXPRESSION "\\[==========\\] 0 tests from"
      RUN_SERIAL ${arg_RUN_SERIAL})
  endforeach()
endfunction()
