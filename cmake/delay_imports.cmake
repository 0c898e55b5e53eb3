# cmake/delay_imports.cmake: delay-import libraries for system DLLs that only some built-ins need. A DLL
# linked this way is loaded by the first call into it instead of at every start, where each one costs
# milliseconds (tens of them under Wine). dlltool makes each library from the list of functions in the
# toolchain's own import library; anything that list lacks (data imports) still links the plain way.
#
# korvex_delay_imports(VAR lib...) sets VAR to the paths of the libraries, made at configure time.
function(korvex_delay_imports var)
    set(result "")
    set(folder ${CMAKE_BINARY_DIR}/delay-imports)
    file(MAKE_DIRECTORY ${folder})
    foreach(lib ${ARGN})
        find_library(import_${lib} NAMES lib${lib}.a REQUIRED NO_CACHE)
        set(out ${folder}/lib${lib}_delay.a)
        set(def ${folder}/${lib}.def)
        if(NOT EXISTS ${out} OR ${import_${lib}} IS_NEWER_THAN ${out}
           OR ${CMAKE_CURRENT_FUNCTION_LIST_FILE} IS_NEWER_THAN ${out})
            execute_process(COMMAND ${CMAKE_NM} -g ${import_${lib}} OUTPUT_VARIABLE symbols
                            COMMAND_ERROR_IS_FATAL ANY)
            # A function has a code thunk (T) and an import slot (I, __imp_ before the thunk's name).
            string(REGEX MATCHALL "[0-9a-f]+ T [^\n]+" thunks "${symbols}")
            string(REGEX MATCHALL "[0-9a-f]+ I __imp_[^\n]+" slots "${symbols}")
            list(TRANSFORM thunks REPLACE "^[0-9a-f]+ T " "")
            list(TRANSFORM slots REPLACE "^[0-9a-f]+ I __imp_" "")
            set(exports "")
            foreach(name ${thunks})
                list(FIND slots ${name} at)
                if(at LESS 0)
                    continue()
                endif()
                # 32-bit symbols carry C's leading underscore; the .def names are without it.
                if(CMAKE_SIZEOF_VOID_P EQUAL 4)
                    string(REGEX REPLACE "^_" "" name ${name})
                endif()
                string(APPEND exports "${name}\n")
            endforeach()
            file(WRITE ${def} "LIBRARY ${lib}.dll\nEXPORTS\n${exports}")
            set(kill_at "")
            if(CMAKE_SIZEOF_VOID_P EQUAL 4)
                set(kill_at -k)  # imported by the plain name, as the DLLs export them
            endif()
            execute_process(COMMAND ${CMAKE_DLLTOOL} ${kill_at} --input-def ${def} --dllname ${lib}.dll
                                    --output-delaylib ${out}
                            COMMAND_ERROR_IS_FATAL ANY)
        endif()
        list(APPEND result ${out})
    endforeach()
    set(${var} ${result} PARENT_SCOPE)
endfunction()
