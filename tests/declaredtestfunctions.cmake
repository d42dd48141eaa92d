# Fails when a test function declared in a test's sources is not one the
# built test executable knows of.
#
#   cmake -DTEST_BINARY=path -DTEST_SOURCES="a.cpp|b.h" -P declaredtestfunctions.cmake
#
# QtTest runs the private slots that moc registered, and says nothing of the
# ones it did not: a source that moc misreads (an apostrophe inside a raw
# string literal is enough for Qt 6.4's moc) loses every slot after it while
# the run still passes. The sources are read here with a tokenizer of our
# own and compared, name by name, with what the executable lists under
# -functions.
cmake_minimum_required(VERSION 3.25)

if(NOT TEST_BINARY OR NOT TEST_SOURCES)
    message(FATAL_ERROR "declared test functions: TEST_BINARY and TEST_SOURCES are needed")
endif()
string(REPLACE "|" ";" sources "${TEST_SOURCES}")

# Not test functions: QtTest calls these around the tests, or for their data.
set(not_tests initTestCase cleanupTestCase init cleanup initTestCase_data)

string(ASCII 1 raw_end)
string(ASCII 2 raw_begin)
set(nl "\n")
# What hides braces, quotes and words from the code: comments, string and
# character literals. One alternation, so that the text is read from left to
# right as the compiler does: a quote inside a comment, or // inside a
# string, is no start of anything.
set(raw_literal "${raw_begin}[^${raw_end}]*${raw_end}")
set(plain_raw_literal "R\"\\(([^)]|\\)+[^)\"])*\\)+\"")
set(string_literal "\"([^\"\\\\${nl}]|\\\\.)*\"")
set(char_literal "'([^'\\\\${nl}]|\\\\.)*'")
set(line_comment "//[^${nl}]*")
set(block_comment "/\\*([^*]|\\*+[^*/])*\\*+/")
set(hidden "${raw_literal}|${plain_raw_literal}|${string_literal}|${char_literal}|${line_comment}|${block_comment}")

# The void, parameterless private slots of every class in `file`, appended
# to the list named by `out`.
function(declared_slots file out)
    file(READ "${file}" text)
    # A raw string with a delimiter ends at its own delimiter, which no
    # regular expression here can refer back to: its ends are marked first.
    string(REGEX MATCHALL "R\"[A-Za-z0-9_]+\\(" openings "${text}")
    list(REMOVE_DUPLICATES openings)
    foreach(opening IN LISTS openings)
        string(REGEX REPLACE "^R\"(.*)\\($" "\\1" delimiter "${opening}")
        string(REPLACE "${opening}" "${raw_begin}" text "${text}")
        string(REPLACE ")${delimiter}\"" "${raw_end}" text "${text}")
    endforeach()
    string(REGEX REPLACE "${hidden}" " " text "${text}")
    # `;` would split the list of words below; `@` stands for it.
    string(REPLACE ";" " @ " text "${text}")
    string(REGEX MATCHALL "::|[A-Za-z_][A-Za-z0-9_]*|[{}():@]" words "${text}")

    set(found ${${out}})
    set(depth 0)
    set(class_depths "")    # depths of the class bodies we are in
    set(class_sections "")  # the access section of each, innermost last
    set(section "none")  # outside any class
    set(pending_class FALSE)
    set(previous "")
    set(access "")          # an access word waiting for its colon
    set(slot_state "")      # "void", "name", "open": reading `void name()`
    set(slot_name "")
    foreach(word IN LISTS words)
        list(LENGTH class_depths nesting)
        set(at_class_level FALSE)
        if(nesting GREATER 0)
            list(GET class_depths -1 class_depth)
            if(depth EQUAL class_depth)
                set(at_class_level TRUE)
            endif()
        endif()

        # `void name ( )` in a private slots section, at the class's level.
        if(slot_state STREQUAL "open")
            if(word STREQUAL ")")
                list(APPEND found ${slot_name})
            endif()
            set(slot_state "")
        elseif(slot_state STREQUAL "name" AND word STREQUAL "(")
            set(slot_state "open")
        elseif(slot_state STREQUAL "void" AND word MATCHES "^[A-Za-z_]")
            set(slot_name ${word})
            set(slot_state "name")
        else()
            set(slot_state "")
        endif()
        if(at_class_level AND section STREQUAL "private slots" AND word STREQUAL "void")
            set(slot_state "void")
        endif()

        if(word STREQUAL "{")
            math(EXPR depth "${depth} + 1")
            if(pending_class)
                list(APPEND class_sections "${section}")
                list(APPEND class_depths ${depth})
                set(section "private")
                set(pending_class FALSE)
            endif()
        elseif(word STREQUAL "}")
            if(at_class_level)
                list(POP_BACK class_depths)
                list(POP_BACK class_sections section)
            endif()
            math(EXPR depth "${depth} - 1")
        elseif(word STREQUAL "@" OR word STREQUAL "(")
            # A declaration, not a definition; or a template's parameter.
            set(pending_class FALSE)
        elseif((word STREQUAL "class" OR word STREQUAL "struct") AND NOT previous STREQUAL "enum")
            set(pending_class TRUE)
        endif()

        if(at_class_level)
            if(word MATCHES "^(public|protected|private|Q_SIGNALS|signals)$")
                set(access ${word})
            elseif(access AND word MATCHES "^(Q_SLOTS|slots)$")
                set(access "${access} slots")
            elseif(access AND word STREQUAL ":")
                set(section "${access}")
                set(access "")
            else()
                set(access "")
            endif()
        endif()
        set(previous ${word})
    endforeach()
    set(${out} ${found} PARENT_SCOPE)
endfunction()

set(declared "")
foreach(source IN LISTS sources)
    if(source MATCHES "\\.(cpp|h)$")
        declared_slots("${source}" declared)
    endif()
endforeach()
list(REMOVE_ITEM declared ${not_tests})
list(FILTER declared EXCLUDE REGEX "_data$")
list(REMOVE_DUPLICATES declared)

# Listing needs no screen, whatever the test draws.
if(NOT DEFINED ENV{QT_QPA_PLATFORM})
    set(ENV{QT_QPA_PLATFORM} offscreen)
endif()
execute_process(COMMAND "${TEST_BINARY}" -functions
    RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TEST_BINARY} -functions failed (${result}):\n${listing}${errors}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" listed "${listing}")
list(TRANSFORM listed REPLACE "\\(\\)$" "")

set(unrun ${declared})
if(listed)
    list(REMOVE_ITEM unrun ${listed})
endif()
set(unread ${listed})
if(declared)
    list(REMOVE_ITEM unread ${declared})
endif()

get_filename_component(name "${TEST_BINARY}" NAME)
if(NOT declared AND NOT listed)
    message(FATAL_ERROR "${name}: no test function found in its sources nor in its listing")
endif()
if(unrun)
    list(JOIN unrun ", " names)
    message(FATAL_ERROR "${name}: declared but never run, as moc did not register them: ${names}")
endif()
if(unread)
    # The sources could not be read as they were written: the check itself
    # would be blind to them.
    list(JOIN unread ", " names)
    message(FATAL_ERROR "${name}: run but not found declared in its sources: ${names}")
endif()
list(LENGTH declared count)
message(STATUS "${name}: all ${count} declared test functions are registered")
