# Writes the man page and the bash completion of the command line from its own --help, so
# that neither can drift from the program. The man page's EXIT STATUS is the table of
# docs/json.md, its other hand-written sections come from packaging/man/velora.h2m. Run as a script:
#   cmake -DVELORA=<velora> -DHELP2MAN=<help2man or empty> -DOUT_DIR=<folder>
#         -DMAN_INCLUDE=<velora.h2m> -DEXIT_CODES=<docs/json.md> -P GenerateCommandDocs.cmake

foreach(required VELORA OUT_DIR)
  if(NOT ${required})
    message(FATAL_ERROR "GenerateCommandDocs: ${required} is not set")
  endif()
endforeach()

function(help_of out)
  execute_process(COMMAND ${VELORA} ${ARGN} --help
                  OUTPUT_VARIABLE text ERROR_VARIABLE error RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "'velora ${ARGN} --help' failed (${rc}): ${error}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The subcommands: the lines of the "Subcommands:" block, up to the next blank line.
help_of(main_help)
string(REPLACE "\n" ";" main_lines "${main_help}")
set(subcommands)
set(in_block OFF)
foreach(line IN LISTS main_lines)
  if(line MATCHES "^[Ss]ubcommands:")
    set(in_block ON)
  elseif(in_block AND line MATCHES "^  ([a-z][a-z0-9-]*)( |$)")
    list(APPEND subcommands ${CMAKE_MATCH_1})
  elseif(in_block AND line STREQUAL "")
    set(in_block OFF)
  endif()
endforeach()
if(NOT subcommands)
  message(FATAL_ERROR "velora --help lists no subcommands:\n${main_help}")
endif()

# The option names ("-o", "--output", ...) of one help text: each option line starts with
# two spaces and a dash, its names separated by commas.
function(options_of out text)
  string(REPLACE "\n" ";" lines "${text}")
  set(names)
  foreach(line IN LISTS lines)
    if(line MATCHES "^  (-[^ ]*)")
      string(REPLACE "," ";" spelled "${CMAKE_MATCH_1}")
      foreach(name IN LISTS spelled)
        string(REGEX REPLACE "[[=].*$" "" name "${name}")
        if(name MATCHES "^--?[A-Za-z0-9]")
          list(APPEND names ${name})
        endif()
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# A text as preformatted roff: backslashes doubled, lines that would read as requests guarded.
function(roff_block out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} ".nf\n${text}\n.fi\n" PARENT_SCOPE)
endfunction()

options_of(global_options "${main_help}")
set(man_commands "[COMMANDS]\n")
set(completion_cases "")
foreach(sub IN LISTS subcommands)
  help_of(sub_help ${sub})
  roff_block(block "${sub_help}")
  string(APPEND man_commands ".SS \"velora ${sub}\"\n${block}")
  options_of(sub_options "${sub_help}")
  list(JOIN sub_options " " words)
  string(APPEND completion_cases "        ${sub}) words=\"${words}\" ;;\n")
endforeach()

file(MAKE_DIRECTORY ${OUT_DIR})

# bash completion: subcommands first, then the options of the chosen subcommand; anything
# else falls back to file names (packages, data files, records).
list(JOIN subcommands " " subcommand_words)
list(JOIN subcommands "|" subcommand_pattern)
list(JOIN global_options " " global_words)
file(WRITE ${OUT_DIR}/velora.bash
"# bash completion for velora, generated from its --help.
_velora()
{
    local cur=\${COMP_WORDS[COMP_CWORD]} sub= words i
    for ((i = 1; i < COMP_CWORD; i++)); do
        case \${COMP_WORDS[i]} in
            ${subcommand_pattern}) sub=\${COMP_WORDS[i]}; break ;;
        esac
    done
    case \$sub in
${completion_cases}        *) words=\"${global_words} ${subcommand_words}\" ;;
    esac
    if [[ -z \$sub || \$cur == -* ]]; then
        COMPREPLY=(\$(compgen -W \"\$words\" -- \"\$cur\"))
    else
        COMPREPLY=()
    fi
}
complete -o default -F _velora velora
")

# EXIT STATUS from the "## Exit codes" table of docs/json.md ("| code | meaning |" rows), the
# one list of the codes that scripts rely on.
function(exit_status_section out markdown)
  file(STRINGS ${markdown} lines)
  set(section "")
  set(in_table OFF)
  foreach(line IN LISTS lines)
    if(line STREQUAL "## Exit codes")
      set(in_table ON)
    elseif(in_table AND line MATCHES "^## ")
      break()
    elseif(in_table AND line MATCHES "^\\| *([0-9]+) *\\| *(.*[^ ]) *\\|$")
      string(REPLACE "\\" "\\e" meaning "${CMAKE_MATCH_2}")
      string(APPEND section ".TP\n.B ${CMAKE_MATCH_1}\n${meaning}\n")
    endif()
  endforeach()
  if(section STREQUAL "")
    message(FATAL_ERROR "${markdown} has no exit codes table under '## Exit codes'")
  endif()
  set(${out} "[EXIT STATUS]\n${section}" PARENT_SCOPE)
endfunction()

# The man page: help2man reads --help and --version itself; every subcommand's help follows
# under COMMANDS.
if(HELP2MAN)
  foreach(required MAN_INCLUDE EXIT_CODES)
    if(NOT ${required})
      message(FATAL_ERROR "GenerateCommandDocs: ${required} is not set")
    endif()
  endforeach()
  exit_status_section(man_exit_status ${EXIT_CODES})
  file(WRITE ${OUT_DIR}/velora.h2m
"${man_commands}
${man_exit_status}
[SEE ALSO]
The README, json.md (the --json output), package-format.md (the package file), c-and-python.md
(the library from C and Python) and the example programs under examples/, installed in
/usr/share/doc/velora by the Debian package.
")
  execute_process(
    COMMAND ${HELP2MAN} --no-info --no-discard-stderr
            --name "firmware upgrade tool for a USB device in bootloader mode"
            --section 1 --include ${OUT_DIR}/velora.h2m --include ${MAN_INCLUDE}
            --output ${OUT_DIR}/velora.1 ${VELORA}
    RESULT_VARIABLE rc ERROR_VARIABLE error)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "help2man failed (${rc}): ${error}")
  endif()
endif()
