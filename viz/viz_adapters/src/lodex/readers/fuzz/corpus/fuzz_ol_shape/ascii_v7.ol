ZEK-OL07A 
header { sectionCount { 1 } section { 0 0 } }
section { sectionNumber { 0 } note { id { 1 } }
 polyform { "ab" name { "cd" } id { 1 2 3 4 } weight { 1 2 } } }
