# pelorin_add_qtest(NAME SOURCES... LIBS ...): one Qt Test executable registered with CTest,
# run on the offscreen platform with a private data folder.
function(pelorin_add_qtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  # Each run starts in an empty data folder of its own, so no test reads what another (or an
  # earlier run, or the developer's own console) left behind.
  set(data_dir ${PROJECT_BINARY_DIR}/testdata/${name})
  add_test(NAME ${name} COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && exec \"$2\"" sh ${data_dir} $<TARGET_FILE:${name}>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PELORIN_DATA_DIR=${data_dir};PELORIN_TEST_SOURCE_DIR=${PROJECT_SOURCE_DIR};PELORIN_TEST_BINARY_DIR=${PROJECT_BINARY_DIR}")
  if(T_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}")
  endif()
endfunction()
