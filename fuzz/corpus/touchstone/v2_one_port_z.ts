[version] 2.0
# GHz Z MA
[number of ports] 1
[number of frequencies] 2
[reference] 75
[matrix format] full
[network data]
1.0 50 10
1.5 60 -20
[end]
