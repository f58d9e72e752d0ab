# fish completion for korvane: subcommands, options and their values, inputs
# (.ipa files and folders, which hold .app, .xcodeproj and .xcworkspace
# bundles), and for --scheme the schemes `korvane schemes` lists for the
# project or workspace already typed.

function __korvane_project
    for token in (commandline -opc)[3..-1]
        switch $token
            case '*.xcodeproj' '*.xcodeproj/' '*.xcworkspace' '*.xcworkspace/'
                echo $token
                return
        end
    end
end

function __korvane_schemes
    set -l project (__korvane_project)
    test -n "$project"; or return
    set -l command (commandline -opc)[1]
    $command schemes $project 2>/dev/null
end

function __korvane_report
    set -l current (commandline -ct)
    if string match -q -- '*=*' $current
        set -l parts (string split -m 1 = -- $current)
        for path in (__fish_complete_path $parts[2])
            echo $parts[1]=$path
        end
    else
        printf '%s=\n' text json sarif junit html markdown xcode
    end
end

set -l scan '__fish_seen_subcommand_from scan'
set -l any '__fish_seen_subcommand_from scan schemes'

complete -c korvane -f
complete -c korvane -n __fish_use_subcommand -a scan -d 'Scan an input and report what is likely to be rejected'
complete -c korvane -n __fish_use_subcommand -a schemes -d 'List the schemes of a project or workspace'
complete -c korvane -n __fish_use_subcommand -s h -l help -d 'Show the help and exit'
complete -c korvane -n __fish_use_subcommand -s V -l version -d 'Show the version and exit'

complete -c korvane -n $any -a '(__fish_complete_suffix .ipa)' -d Input
complete -c korvane -n $any -l language -x -a 'system en vi' -d 'Language of reports, progress and errors'
complete -c korvane -n $any -s h -l help -d 'Show the help and exit'
complete -c korvane -n $scan -l scheme -x -a '(__korvane_schemes)' -d 'Scheme to build'
complete -c korvane -n $scan -l format -x -a 'text json sarif junit html markdown xcode' -d 'Report format'
complete -c korvane -n $scan -l output -r -F -d 'Write the report to a file'
complete -c korvane -n $scan -l report -x -a '(__korvane_report)' -d 'Also write a report: FORMAT=FILE'
complete -c korvane -n $scan -l fail-on -x -a 'critical warning info never' -d 'Exit 1 when a finding of this severity or above remains'
complete -c korvane -n $scan -l max-score -x -d 'Exit 1 when the risk score is above N (0-100)'
complete -c korvane -n $scan -l baseline -r -F -d 'An earlier JSON report'
complete -c korvane -n $scan -l build-log -r -F -d 'Save the build output to a file'
complete -c korvane -n $scan -l extended-checks -d 'Also run the upload cross-checks'
complete -c korvane -n $scan -l review-checks -d 'Also look for what App Review rejects'
complete -c korvane -n $scan -l config -r -F -d 'The project file to read (korvane.toml)'
complete -c korvane -n $scan -s q -l quiet -d 'Print no progress'
complete -c korvane -n $scan -s v -l verbose -d 'Copy the build output to standard error'
